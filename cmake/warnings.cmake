# Warning and code-generation flags for the project's own targets (not for
# third-party code such as GoogleTest).
set(TARVO_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wcast-qual -Wundef
    -Wmissing-declarations)
if(TARVO_WERROR)
  list(APPEND TARVO_WARNINGS -Werror)
endif()

# The project throws no exceptions and uses no RTTI.
set(TARVO_CXX_FLAGS -fno-exceptions -fno-rtti)

# Compiler flags only: a target's resource script goes to windres, which
# takes none of them.
function(tarvo_target_flags target)
  target_compile_options(${target} PRIVATE
                         $<$<COMPILE_LANGUAGE:C,CXX>:${TARVO_WARNINGS}>
                         $<$<COMPILE_LANGUAGE:CXX>:${TARVO_CXX_FLAGS}>)
endfunction()
