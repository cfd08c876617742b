# Debian's s390x-linux-gnu cross compiler, tests run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(gridsim_triplet s390x-linux-gnu)
set(gridsim_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
