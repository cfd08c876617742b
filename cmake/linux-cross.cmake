# Shared by the Linux cross toolchains: Debian's cross compiler for
# ${gridsim_triplet}, its libraries under /usr/${gridsim_triplet}, and
# qemu-user to run what it builds (tests and packaged binaries alike).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${gridsim_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${gridsim_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${gridsim_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${gridsim_qemu} -L /usr/${gridsim_triplet})
