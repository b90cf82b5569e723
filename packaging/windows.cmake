# The Windows zip (scripts/package-windows.sh): tvxcost.exe, the README, the
# licence, the sample installation and run-example.cmd in one folder.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tvxcost)
set(CPACK_PACKAGE_VENDOR "tvxcost developers")
set(CPACK_PACKAGE_FILE_NAME tvxcost-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# No debugging symbols in the program that is handed out.
set(CPACK_STRIP_FILES ON)
include(CPack)
