# The release build is built for size: the program ships as one small executable. Debug builds
# keep their defaults.
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
# Without run-time type information: nothing asks a type its name or casts down at run time, and
# the names of every class and lambda behind a std::function cost tens of kilobytes. Exceptions
# still carry their types: the compiler emits what a throw and a catch need.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG -fno-rtti")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-s")
# Each function and object in a section of its own, so that the linker drops what nothing uses.
string(APPEND CMAKE_C_FLAGS_RELEASE " -ffunction-sections -fdata-sections")
string(APPEND CMAKE_CXX_FLAGS_RELEASE " -ffunction-sections -fdata-sections")
string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -Wl,--gc-sections")
# Link-time optimisation: inlining and dropping across the program's own libraries. In one
# partition: MinGW's GCC 12 stops with an internal error (in binds_to_current_def_p) on some
# programs and libraries when the link is split into partitions, and these are small enough for one.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -flto-partition=one")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_RELEASE " -flto-partition=one")
# Third-party projects that predate link-time optimisation in CMake (GoogleTest) are built
# without it, quietly.
set(CMAKE_POLICY_DEFAULT_CMP0069 OLD)
