# Fails when Corvane.exe imports a file call that takes a path in the ANSI
# code page: every path must reach Windows through the wide calls.
#   cmake -DOBJDUMP=... -DEXE=Corvane.exe -P windows_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed OR NOT dump MATCHES "DLL Name: KERNEL32.dll")
  message(FATAL_ERROR "cannot read the import table of ${EXE}")
endif()
set(narrow
  CreateFileA CreateFile2 OpenFile _lopen _lcreat DeleteFileA MoveFileA MoveFileExA
  ReplaceFileA CopyFileA CopyFileExA GetFileAttributesA GetFileAttributesExA
  SetFileAttributesA FindFirstFileA FindFirstFileExA GetFullPathNameA CreateDirectoryA
  RemoveDirectoryA GetShortPathNameA GetLongPathNameA SetCurrentDirectoryA
  fopen fopen_s freopen _fsopen _open _sopen _sopen_s _creat _stat _stat32 _stat64 _stati64
  _stat32i64 _stat64i32 stat _access _access_s access remove rename _unlink unlink _rmdir
  _mkdir _chdir _fullpath _findfirst _findfirst64 _findfirsti64 _chmod)
foreach(call IN LISTS narrow)
  # objdump lists each import as "address hint name" on a line of its own.
  if(dump MATCHES "\n[\t ]+[0-9a-fA-F]+[\t ]+[0-9]+[\t ]+${call}[\r]?\n")
    list(APPEND found ${call})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${EXE} imports narrow file calls: ${found}")
endif()
message(STATUS "no narrow file call among the imports of ${EXE}")
