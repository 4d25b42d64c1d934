# The plug-in libraries that zavi_test_plugins loads: one C source, built once per kind, named
# as the engine completes a plug-in name on this platform (no "lib" prefix).
set(ZAVI_TEST_PLUGIN_KINDS dsp=1 list=2 unknown_first=3 failing=4 null=5 none=6 codec_ex_newer=7 dsp_ex=8
    codec_ex=9)
foreach(entry IN LISTS ZAVI_TEST_PLUGIN_KINDS)
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 kind)
    list(GET pair 1 number)
    set(target zavi_test_plugin_${kind})
    add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/library/zavi_test_plugin.c)
    set_target_properties(${target} PROPERTIES PREFIX "" C_STANDARD 99 C_VISIBILITY_PRESET hidden
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_plugins)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/core_api/inc)
    target_compile_definitions(${target} PRIVATE ZAVI_BUILDING_LIBRARY=1 ZAVI_TEST_PLUGIN_KIND=${number})
    add_dependencies(zavi_test_plugins ${target})
endforeach()
target_compile_definitions(zavi_test_plugins PRIVATE ZAVI_TEST_PLUGIN_DIR="${CMAKE_BINARY_DIR}/test_plugins")
