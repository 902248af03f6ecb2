# Checks that Corvane.exe runs on Windows Vista (6.0), the oldest Windows it
# claims: its PE header asks for subsystem 6.0, and it imports nothing that
# came later (functions of Windows 7, 8 and 10 that the C++ runtime, threads
# library or our own code might pull in) and no DLL Vista lacks.
#   cmake -DOBJDUMP=... -DEXE=Corvane.exe -P windows_oldest.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed OR NOT dump MATCHES "DLL Name: KERNEL32.dll")
  message(FATAL_ERROR "cannot read the headers of ${EXE}")
endif()
foreach(field MajorSubsystemVersion MinorSubsystemVersion MajorOSystemVersion MinorOSystemVersion)
  if(NOT dump MATCHES "\n${field}[\t ]+([0-9]+)")
    message(FATAL_ERROR "${EXE}: no ${field} in its header")
  endif()
  set(${field} ${CMAKE_MATCH_1})
endforeach()
if(NOT "${MajorSubsystemVersion}.${MinorSubsystemVersion}" STREQUAL "6.0"
   OR NOT "${MajorOSystemVersion}.${MinorOSystemVersion}" STREQUAL "6.0")
  message(FATAL_ERROR "${EXE}: subsystem ${MajorSubsystemVersion}.${MinorSubsystemVersion}, "
                      "system ${MajorOSystemVersion}.${MinorOSystemVersion}; expected 6.0 (Vista)")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" dlls "${dump}")
foreach(dll IN LISTS dlls)
  string(REPLACE "DLL Name: " "" dll "${dll}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt|shell32|user32|advapi32|ntdll)\\.dll$")
    list(APPEND later_dlls ${dll})
  endif()
endforeach()
if(later_dlls)
  message(FATAL_ERROR "${EXE} imports DLLs not known to be on Vista: ${later_dlls}")
endif()

set(after_vista
  # Windows 7
  TryAcquireSRWLockExclusive TryAcquireSRWLockShared GetLogicalProcessorInformationEx
  QueryUnbiasedInterruptTime GetThreadErrorMode SetThreadErrorMode CreateRemoteThreadEx
  GetActiveProcessorCount GetCurrentProcessorNumberEx SetThreadGroupAffinity
  # Windows 8 and 8.1
  GetSystemTimePreciseAsFileTime CreateFile2 CopyFile2 WaitOnAddress WakeByAddressSingle
  WakeByAddressAll GetCurrentThreadStackLimits SetDefaultDllDirectories AddDllDirectory
  RemoveDllDirectory InitializeSynchronizationBarrier EnterSynchronizationBarrier
  GetOverlappedResultEx PrefetchVirtualMemory DiscardVirtualMemory GetProcessMitigationPolicy
  SetProcessMitigationPolicy
  # Windows 10
  SetThreadDescription GetThreadDescription VirtualAlloc2 MapViewOfFile3)
foreach(call IN LISTS after_vista)
  if(dump MATCHES "\n[\t ]+[0-9a-fA-F]+[\t ]+[0-9]+[\t ]+${call}[\r]?\n")
    list(APPEND found ${call})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${EXE} imports functions Windows Vista lacks: ${found}")
endif()
message(STATUS "${EXE}: subsystem 6.0, no import newer than Windows Vista")
