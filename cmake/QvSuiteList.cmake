# Run by CTest (through a test include file) before the tests of one GoogleTest executable:
# lists the executable's suites and writes one CTest test per suite, so that the cases of a
# suite share one process instead of starting one each. A suite named in QV_SHARDS as
# "Suite=N" is split into N tests by GoogleTest's own sharding.
#
# Expects: QV_EXE (the executable), QV_NAME (the test name prefix), QV_OUT (the file to
# write), QV_WORKDIR, QV_TIMEOUT, QV_SHARDS (a list of Suite=N).

execute_process(COMMAND "${QV_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${QV_WORKDIR}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  # A test that always fails says why, instead of the executable's tests silently vanishing.
  file(WRITE "${QV_OUT}" "add_test([==[${QV_NAME}:listing]==] \"${CMAKE_COMMAND}\" -E echo [==[listing failed (${rc}): ${listing_err}]==])\n"
    "set_tests_properties([==[${QV_NAME}:listing]==] PROPERTIES WILL_FAIL TRUE)\n")
  return()
endif()

set(suites)
set(suite "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(count_${suite} 0)
    if(NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  set(shards 1)
  foreach(entry IN LISTS QV_SHARDS)
    if(entry MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
      set(shards ${CMAKE_MATCH_2})
    endif()
  endforeach()
  math(EXPR cost "${count_${suite}} / ${shards}")  # long suites start first
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name "${QV_NAME}:${suite}")
    set(env "")
    if(shards GREATER 1)
      math(EXPR shown "${index} + 1")
      string(APPEND name ":${shown}of${shards}")
      set(env "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    endif()
    string(APPEND script
      "add_test([==[${name}]==] \"${QV_EXE}\" [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY \"${QV_WORKDIR}\""
      " TIMEOUT ${QV_TIMEOUT} COST ${cost}")
    if(env)
      string(APPEND script " ENVIRONMENT [==[${env}]==]")
    endif()
    string(APPEND script ")\n")
  endforeach()
endforeach()
file(WRITE "${QV_OUT}" "${script}")
