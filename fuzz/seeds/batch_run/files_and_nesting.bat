echo off
cls
cd C:\obs\
del *.cnt		
del *.ast		
del m9.mpc 
copy m1.shf m1.00.shf
rename m1.00.shf m2.shf
copy *.shf C:\CODE\
pause
other.bat

--8<--
echo in other
cd ..
del C:\CODE\*.txt
C:\CODE\Spotwell.exe m1.shf   
m1.bat
