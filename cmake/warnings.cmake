# One interface target with the project's warning flags; every target links it.
add_library(mervanik_warnings INTERFACE)
target_compile_options(mervanik_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(MERVANIK_WERROR)
  target_compile_options(mervanik_warnings INTERFACE -Werror)
endif()
