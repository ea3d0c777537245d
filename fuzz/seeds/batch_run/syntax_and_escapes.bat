echo on
@echo [2Jcleared
echo.
echo
rem nothing
C:
D:
cd
cd /d C:\missing
sh -c "exit 3"
program "quoted arg" x > y
exit
echo never
