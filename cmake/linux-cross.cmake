# Shared by the Linux cross toolchains: Debian's cross compiler for
# ${gridsim_triplet}, its libraries under /usr/${gridsim_triplet}, and
# qemu-user to run what it builds.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${gridsim_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${gridsim_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${gridsim_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The cross libraries' own path first: where the same architecture's
# Debian libraries are installed too (Multi-Arch, for the cross-built
# .debs), the loader under /usr/${gridsim_triplet} would find them through
# the machine's ld.so.cache, and a loader and C library of two builds do
# not work together (s390x's stack guard fails).
set(CMAKE_CROSSCOMPILING_EMULATOR ${gridsim_qemu} -L /usr/${gridsim_triplet} -E
                                  LD_LIBRARY_PATH=/usr/${gridsim_triplet}/lib)
