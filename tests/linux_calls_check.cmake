# Whether the tool holds Linux's own file calls: splice (the kernel copy)
# among its symbols, and the reopening through /proc/self/fd (the uncached
# read) among its strings. FICLONE, an ioctl like others the C++ library
# makes, is under the same #if in platform/unix/files.cpp as these two.
# The Linux build must hold them (so that the check can see them at all),
# the portable build (CORVANE_POSIX_PORTABLE) none.
#   cmake -DNM=<nm> -DEXE=<tool> -DEXPECT=present|absent -P linux_calls_check.cmake
# The symbol table: a call of a shared C library is there as undefined, one
# linked in statically (the i686 build, CORVANE_STATIC) as defined.
execute_process(COMMAND ${NM} ${EXE} OUTPUT_VARIABLE imports RESULT_VARIABLE failed)
if(failed OR NOT imports MATCHES "[ \n]write(@|\n)")
  message(FATAL_ERROR "cannot read the symbols of ${EXE}")
endif()
set(found "")
if(imports MATCHES "[ \n]splice(@|\n)")
  list(APPEND found splice)
endif()
file(STRINGS ${EXE} proc REGEX "/proc/self/fd/")
if(proc)
  list(APPEND found "/proc/self/fd/")
endif()
if(EXPECT STREQUAL "present" AND NOT found STREQUAL "splice;/proc/self/fd/")
  message(FATAL_ERROR "${EXE} holds only [${found}] of splice and /proc/self/fd/")
elseif(EXPECT STREQUAL "absent" AND found)
  message(FATAL_ERROR "${EXE}, a portable build, holds Linux's own calls: ${found}")
endif()
message(STATUS "${EXE}: Linux's own calls ${EXPECT}")
