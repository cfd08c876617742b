# Debian's aarch64-linux-gnu cross compiler, tests run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(gridsim_triplet aarch64-linux-gnu)
set(gridsim_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
