# Per-target settings shared by every Tonwrit target: warnings, and the sanitizers when asked for.
function(tonwrit_settings target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TONWRIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(TONWRIT_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# tonwrit_library(name SOURCES... HEADERS... DEPS...): a subsystem library with its alias
# tonwrit::name; its headers are listed so that header-only files show as the target's own.
function(tonwrit_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  # A header left out of the list would be a file no target owns.
  file(GLOB folder_headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header IN LISTS folder_headers)
    if(NOT header IN_LIST ARG_HEADERS)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${header} is not in the HEADERS of ${name}")
    endif()
  endforeach()
  add_library(tonwrit_${name} STATIC ${ARG_SOURCES} ${ARG_HEADERS})
  add_library(tonwrit::${name} ALIAS tonwrit_${name})
  target_include_directories(tonwrit_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tonwrit_${name} PUBLIC ${ARG_DEPS})
  tonwrit_settings(tonwrit_${name})
endfunction()

# tonwrit_test(name SOURCES... DEPS...): a GoogleTest executable registered with CTest.
function(tonwrit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TONWRIT_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  tonwrit_settings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# tonwrit_gcc12_false_positive(WARNING SOURCES...): GCC 12 at -O3 (Release) inlines libstdc++'s
# string, vector and optional code far enough to warn about what cannot happen: -Wrestrict for
# "x" + std::string (GCC bug 105329), -Warray-bounds and -Wstringop-overread for a vector's
# range insert of a few bytes, -Wmaybe-uninitialized for a moved std::optional<QString>. GCC 13
# no longer warns there. For the named files alone, under GCC 12 alone, that one warning is off,
# so that Release builds with warnings as errors too.
function(tonwrit_gcc12_false_positive warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS "-Wno-${warning}")
  endif()
endfunction()
