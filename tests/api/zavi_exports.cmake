# Checks that the library exports its public interface and nothing else: every C function of
# zavi.h (385), each also under the versioned prefix ZAVI5_; every method and free function of
# zavi.hpp; the OS layer's functions that zavi_os.h marks for export (16); and the internal entries
# that the sibling library calls, which no public header declares.
#
#   cmake -DLIBRARY=<.so or .dll> -DTOOL=<nm, objdump or llvm-objdump> -DFILT=<c++filt>
#         -DINCLUDE=<core_api/inc> -P zavi_exports.cmake

cmake_minimum_required(VERSION 3.25)

set(C_FUNCTION_COUNT 385)
set(OS_FUNCTION_COUNT 16)
# The sibling library's entry points into the engine's internal classes.
set(SIBLING_EXPORTS "ZAVI::SystemI::validate" "ZAVI::SystemI::createClientProfile"
    "ZAVI::SystemI::setInternalCallback" "ZAVI::SystemI::createDiskFile" "ZAVI::SystemI::createMemoryFile"
    "ZAVI::ChannelI::validate" "ZAVI::DSPI::validate" "ZAVI::SoundI::getUserDataInternal"
    "ZAVI::SoundI::setUserDataInternal" "ZAVI::GeometryI::getUserData" "ZAVI::GeometryI::setUserData"
    "ZAVI::getGlobals")

# ---- What the library exports, demangled, without argument lists ----
# The tool's listing goes through the demangler whole: it rewrites the names and leaves the rest.
get_filename_component(extension "${LIBRARY}" LAST_EXT)
if(extension STREQUAL ".dll")
    execute_process(COMMAND "${TOOL}" -p "${LIBRARY}" COMMAND "${FILT}" OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
    # The name table: "\t[   3] ZAVI::System::init(int, unsigned int, void*)" after its title.
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)+" table "${dump}")
    string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" entries "${table}")
    set(prefix "^\t\\[ *[0-9]+\\] ")
    if(NOT entries)
        # llvm-objdump: "     112   0xa16c  ZAVI5_System_Init" under "Ordinal      RVA  Name".
        string(REGEX MATCHALL "\n +[0-9]+ +0x[0-9a-f]+ +[^\n]+" entries "${dump}")
        set(prefix "^\n +[0-9]+ +0x[0-9a-f]+ +")
    endif()
else()
    # Every defined dynamic symbol, code or data, but the markers that the linker adds to any
    # shared object.
    execute_process(COMMAND "${TOOL}" -D --defined-only "${LIBRARY}" COMMAND "${FILT}" OUTPUT_VARIABLE dump
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n[0-9a-f]* *[A-Za-z] (__bss_start|_edata|_end|_init|_fini)(@[^\n]*)?" "" dump "\n${dump}")
    string(REGEX MATCHALL " [A-Za-z] [^\n]+" entries "${dump}")
    set(prefix "^ [A-Za-z] ")
endif()
set(actual "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "${prefix}" "" symbol "${entry}")
    string(REGEX REPLACE "\\(.*$" "" symbol "${symbol}")
    list(APPEND actual "${symbol}")
endforeach()
list(REMOVE_DUPLICATES actual)

# ---- What it should export ----
function(expect_count what list count)
    list(LENGTH list found)
    if(NOT found EQUAL count)
        message(FATAL_ERROR "${what}: ${found} declared, ${count} expected")
    endif()
endfunction()

file(READ "${INCLUDE}/zavi.h" c_header)
file(READ "${INCLUDE}/zavi.hpp" cpp_header)
file(READ "${CMAKE_CURRENT_LIST_DIR}/../../core_api/src/foundation/zavi_os.h" os_header)
set(expected ${SIBLING_EXPORTS})

string(REGEX MATCHALL "ZAVI_CALL ZAVI_[A-Za-z0-9]+_[A-Za-z0-9]+\\(" c_functions "${c_header}")
list(REMOVE_DUPLICATES c_functions)
expect_count("C functions of zavi.h" "${c_functions}" ${C_FUNCTION_COUNT})
foreach(function IN LISTS c_functions)
    string(REGEX REPLACE "ZAVI_CALL ZAVI_([A-Za-z0-9_]+)\\(" "\\1" rest "${function}")
    list(APPEND expected "ZAVI_${rest}" "ZAVI5_${rest}")
endforeach()

# Methods of each class of zavi.hpp, and the free functions of its namespace (unindented).
# (A class's text holds semicolons, which a CMake list would split at: each is cut out by name.)
string(REGEX MATCHALL "\nclass [A-Za-z0-9]+( : [^\n]*)?\n{" heads "${cpp_header}")
foreach(head IN LISTS heads)
    string(REGEX REPLACE "^\nclass ([A-Za-z0-9]+).*" "\\1" class "${head}")
    string(REGEX MATCH "\nclass ${class}( : [^\n]*)?\n{[^}]*\n};" body "${cpp_header}")
    string(REGEX MATCHALL "ZAVI_API [A-Za-z0-9_ *]+ [*]?[a-zA-Z0-9]+\\(" methods "${body}")
    foreach(method IN LISTS methods)
        string(REGEX REPLACE ".*[ *]([a-zA-Z0-9]+)\\($" "\\1" method "${method}")
        list(APPEND expected "ZAVI::${class}::${method}")
    endforeach()
endforeach()
string(REGEX MATCHALL "\nZAVI_API [A-Za-z0-9_ *]+ [*]?[a-zA-Z0-9]+\\(" free_functions "${cpp_header}")
foreach(function IN LISTS free_functions)
    string(REGEX REPLACE ".*[ *]([a-zA-Z0-9]+)\\($" "\\1" function "${function}")
    list(APPEND expected "ZAVI::${function}")
endforeach()

string(REGEX MATCHALL "\nZAVI_API [A-Za-z_ *]+ZAVI_OS_[A-Za-z]+_[A-Za-z]+\\(" os_functions "${os_header}")
expect_count("exported functions of zavi_os.h" "${os_functions}" ${OS_FUNCTION_COUNT})
foreach(function IN LISTS os_functions)
    string(REGEX REPLACE ".*(ZAVI_OS_[A-Za-z]+_[A-Za-z]+)\\($" "\\1" function "${function}")
    list(APPEND expected "${function}")
endforeach()
list(REMOVE_DUPLICATES expected)

# ---- Both ways ----
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
list(LENGTH expected expected_count)
if(missing OR extra)
    list(JOIN missing "\n  " missing_text)
    list(JOIN extra "\n  " extra_text)
    message(FATAL_ERROR "${LIBRARY}: exports differ from the interface (${expected_count} expected)\nmissing:\n  ${missing_text}\nunexpected:\n  ${extra_text}")
endif()
message(STATUS "${LIBRARY}: ${expected_count} exports, as expected")
