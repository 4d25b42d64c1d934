# Checks that the library exports exactly its public interface for the classes built so far:
# every C function of zavi.h for those classes and the free functions, each also as ZAVI5_, every
# method of those classes in zavi.hpp, the OS layer's functions and the few internal entries that
# the sibling library calls; nothing of the classes still to come, nothing else.
#
#   cmake -DLIBRARY=<.so or .dll> -DTOOL=<nm or objdump> -DFILT=<c++filt> -DINCLUDE=<core_api/inc> -P zavi_exports.cmake

cmake_minimum_required(VERSION 3.25)

# The classes whose functions and methods exist; each later class adds its name.
set(BUILT_CLASSES System DSP DSPConnection ChannelControl Channel ChannelGroup Sound SoundGroup Geometry Reverb3D)
set(FREE_FUNCTIONS Memory_Initialize Memory_GetStats Debug_Initialize File_SetDiskBusy File_GetDiskBusy
    Thread_SetAttributes System_Create)
# Internal entries that the sibling library reaches, and the C++ free functions of zavi.hpp.
set(INTERNAL_EXPORTS "ZAVI::SystemI::validate" "ZAVI::SystemI::setInternalCallback" "ZAVI::DSPI::validate"
    "ZAVI::ChannelI::validate"
    "ZAVI::SoundI::validate" "ZAVI::SoundI::getUserDataInternal" "ZAVI::SoundI::setUserDataInternal"
    "ZAVI::GeometryI::getUserData" "ZAVI::GeometryI::setUserData"
    "ZAVI::SystemI::createDiskFile" "ZAVI::SystemI::createMemoryFile"
    "ZAVI::getGlobals" "ZAVI::breakEnabled" "ZAVI::disableAssert" "ZAVI::enableAssert")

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
    execute_process(COMMAND "${TOOL}" -D --defined-only "${LIBRARY}" COMMAND "${FILT}" OUTPUT_VARIABLE dump
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " [TWi] [^\n]+" entries "${dump}")
    set(prefix "^ [TWi] ")
endif()
set(actual "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "${prefix}" "" symbol "${entry}")
    string(REGEX REPLACE "\\(.*$" "" symbol "${symbol}")
    list(APPEND actual "${symbol}")
endforeach()
list(REMOVE_DUPLICATES actual)

# ---- What it should export ----
file(READ "${INCLUDE}/zavi.h" c_header)
file(READ "${INCLUDE}/zavi.hpp" cpp_header)
set(expected ${INTERNAL_EXPORTS})
foreach(name IN LISTS FREE_FUNCTIONS)
    list(APPEND expected "ZAVI_${name}" "ZAVI5_${name}")
endforeach()
string(REGEX MATCHALL "ZAVI_CALL ZAVI_[A-Za-z0-9]+_[A-Za-z0-9]+\\(" c_functions "${c_header}")
foreach(function IN LISTS c_functions)
    string(REGEX REPLACE "ZAVI_CALL ZAVI_([A-Za-z0-9]+)_([A-Za-z0-9]+)\\(" "\\1;\\2" parts "${function}")
    list(GET parts 0 class)
    list(GET parts 1 method)
    if(class IN_LIST BUILT_CLASSES)
        list(APPEND expected "ZAVI_${class}_${method}" "ZAVI5_${class}_${method}")
    endif()
endforeach()
foreach(class IN LISTS BUILT_CLASSES)
    string(REGEX MATCH "\nclass ${class}( : [^\n]*)?\n{.*" body "${cpp_header}")
    string(REGEX MATCH "^[^}]*\n};" body "${body}")
    string(REGEX MATCHALL "ZAVI_API ZAVI_RESULT [a-zA-Z0-9]+\\(" methods "${body}")
    foreach(method IN LISTS methods)
        string(REGEX REPLACE "ZAVI_API ZAVI_RESULT ([a-zA-Z0-9]+)\\(" "\\1" method "${method}")
        list(APPEND expected "ZAVI::${class}::${method}")
    endforeach()
endforeach()
file(READ "${CMAKE_CURRENT_LIST_DIR}/../../core_api/src/foundation/zavi_os.h" os_header)
string(REGEX MATCHALL "ZAVI_API [a-zA-Z_ ]+ZAVI_OS_[A-Za-z]+_[A-Za-z]+\\(" os_functions "${os_header}")
foreach(function IN LISTS os_functions)
    string(REGEX REPLACE ".*(ZAVI_OS_[A-Za-z]+_[A-Za-z]+)\\(" "\\1" function "${function}")
    list(APPEND expected "${function}")
endforeach()
# Every ChannelControl method is also a C function of each subclass, ZAVI_Channel_ and
# ZAVI_ChannelGroup_ (its name with a capital): those of Channel exist before Channel's own.
if("ChannelControl" IN_LIST BUILT_CLASSES)
    string(REGEX MATCH "\nclass ChannelControl\n{[^}]*\n};" body "${cpp_header}")
    string(REGEX MATCHALL "ZAVI_API ZAVI_RESULT [a-zA-Z0-9]+\\(" methods "${body}")
    foreach(method IN LISTS methods)
        string(REGEX REPLACE "ZAVI_API ZAVI_RESULT ([a-zA-Z0-9]+)\\(" "\\1" method "${method}")
        string(SUBSTRING "${method}" 0 1 first)
        string(SUBSTRING "${method}" 1 -1 rest)
        string(TOUPPER "${first}" first)
        foreach(class Channel ChannelGroup)
            list(APPEND expected "ZAVI_${class}_${first}${rest}" "ZAVI5_${class}_${first}${rest}")
        endforeach()
    endforeach()
endif()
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
    message(FATAL_ERROR "exports differ from the interface (${expected_count} expected)\nmissing:\n  ${missing_text}\nunexpected:\n  ${extra_text}")
endif()
message(STATUS "${expected_count} exports, as expected")
