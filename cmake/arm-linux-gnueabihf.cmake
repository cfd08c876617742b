# Debian's arm-linux-gnueabihf cross compiler, tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(gridsim_triplet arm-linux-gnueabihf)
set(gridsim_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
