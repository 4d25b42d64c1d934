# Installs the built library into a fresh prefix and builds two hosts against that tree alone,
# once through the CMake package and once through pkg-config: the README's first program in C99
# and the plug-in guide's example in C++, both taken from the documents' text. Each program then
# renders into a WAV file, which sox measures.
#
#   cmake -DBUILD=<build folder> -DSOURCE=<checkout> -DWORK=<scratch folder> -DCC=<c compiler>
#         -DCXX=<c++ compiler> -DGENERATOR=<generator>
#         -DLIBDIR=<library folder under the prefix> -P zavi_install_test.cmake

cmake_minimum_required(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command}: ${status}\n${output}")
    endif()
endfunction()

# The code block that follows the marker line in a document.
function(extract document marker destination)
    file(READ ${SOURCE}/${document} text)
    string(FIND "${text}" "<!-- ${marker} -->\n```" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "${document} has no code block after \"<!-- ${marker} -->\"")
    endif()
    string(SUBSTRING "${text}" ${start} -1 text)
    string(REGEX MATCH "\n```[a-z]*\n(.*)" text "${text}")
    string(FIND "${CMAKE_MATCH_1}" "\n```" end)
    string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} code)
    file(WRITE ${destination} "${code}\n")
endfunction()

# The length in seconds and the peak of a WAV file, as sox reads them.
function(measure file length_var peak_var)
    execute_process(COMMAND soxi -D ${file} OUTPUT_VARIABLE length OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND sox ${file} -n stat ERROR_VARIABLE stat COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "Maximum amplitude: *([0-9.]+)" _ "${stat}")
    set(${length_var} ${length} PARENT_SCOPE)
    set(${peak_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Compares a decimal text with a range by integer thousandths, as CMake has no floating point.
function(expect_between what value low high)
    string(REGEX MATCH "^([0-9]+)\\.?([0-9]*)" _ "${value}")
    string(SUBSTRING "${CMAKE_MATCH_2}000" 0 3 fraction)
    math(EXPR milli "${CMAKE_MATCH_1} * 1000 + 1${fraction} - 1000")
    if(milli LESS ${low} OR milli GREATER ${high})
        message(FATAL_ERROR "${what}: ${value}, expected between ${low} and ${high} thousandths")
    endif()
endfunction()

# Both hosts render into OUT.wav; the source is a half-second tone of peak 0.5.
function(check_programs label first halfgain environment)
    set(out ${WORK}/out-${label})
    file(MAKE_DIRECTORY ${out})
    run(${CMAKE_COMMAND} -E env ${environment} ${first} ${WORK}/tone.wav ${out}/first.wav)
    measure(${out}/first.wav length peak)
    expect_between("${label} first: length" "${length}" 500 560)
    expect_between("${label} first: peak" "${peak}" 480 520)
    run(${CMAKE_COMMAND} -E env ${environment} ${halfgain} ${out}/halfgain.wav)
    measure(${out}/halfgain.wav length peak)
    expect_between("${label} halfgain: length" "${length}" 1000 1050)
    # The oscillator's full-scale sine, halved, and panned from mono to the middle of two speakers
    # at 3 dB down each: 0.5 / sqrt(2) = 0.3536.
    expect_between("${label} halfgain: peak" "${peak}" 352 355)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
set(snippets ${WORK}/snippets)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
extract(README.md "first program" ${snippets}/first.c)
extract(docs/plugins.md "plug-in example" ${snippets}/halfgain.cpp)
run(sox -n -r 48000 -c 2 -b 16 ${WORK}/tone.wav synth 0.5 sine 440 vol 0.5)

# Through the CMake package: the prefix is all that the project is told.
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK}/cmake -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DZAVI_SNIPPETS=${snippets})
run(${CMAKE_COMMAND} --build ${WORK}/cmake)
check_programs(cmake ${WORK}/cmake/first ${WORK}/cmake/halfgain "")

# Through pkg-config, by hand as a makefile would; the loader finds the library by its path.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs zavi OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(warnings -Wall -Wextra -pedantic -Werror)
run(${CC} -std=c99 ${warnings} ${snippets}/first.c ${flags} -o ${WORK}/first-pc)
run(${CXX} -std=c++17 ${warnings} ${snippets}/halfgain.cpp ${flags} -o ${WORK}/halfgain-pc)
check_programs(pkg-config ${WORK}/first-pc ${WORK}/halfgain-pc "LD_LIBRARY_PATH=${prefix}/${LIBDIR}")
message(STATUS "installed tree builds and runs both hosts, through its CMake package and pkg-config")
