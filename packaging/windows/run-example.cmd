@echo off
rem Runs tvxcost on the sample installation beside this script and shows
rem the report, as scripts\run-example.sh does in the source tree.
rem
rem   run-example.cmd                                    all tasks
rem   run-example.cmd -Pexamples\private.log -A2:2454    private log, one net
rem
rem Options after the script's name go to the program as they are. The
rem program runs in this folder, so relative names in options (such as -P)
rem are taken from here; the report is example-report.txt here too.
setlocal
cd /d "%~dp0"
rem Drive C: of the sample system is examples\c; the mailer lives in C:\TARVEX.
set "TVXCOST_DRIVES=C=%~dp0examples\c"
set "TVX=C:\TARVEX"
if exist example-report.txt del example-report.txt
"%~dp0tvxcost.exe" -SALL -Lexample-report.txt %*
set status=%ERRORLEVEL%
if %status% neq 0 exit /b %status%
if not exist example-report.txt exit /b %status%
echo == example-report.txt
type example-report.txt
exit /b 0
