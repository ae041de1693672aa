# One interface target with the project's warning flags; every target links it.
add_library(mervanik_warnings INTERFACE)
target_compile_options(mervanik_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(MERVANIK_WERROR)
  target_compile_options(mervanik_warnings INTERFACE -Werror)
endif()
# GCC 12 reports impossible overlapping copies inside std::string when it
# inlines small assignments at -O2 and above (fixed in GCC 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(mervanik_warnings INTERFACE -Wno-restrict)
endif()
