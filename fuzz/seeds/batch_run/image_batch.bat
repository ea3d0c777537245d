echo off                 
cls                      
C:
cd C:\night1\      
del night1_01.mpc     
del night1_01.cnt     
del night1_01.00.cnt  
cls                      
echo  Centroid (step 1) processing file    night1_01.shf 
echo  ---------------------------------------- 
C:\CODE\Spotwell.exe night1_01.shf   
echo ----------- end Centroid first step  ---- 
pause    
echo off 
cls      
echo  Centroid (step 2) processing file   night1_01.cnt 
echo  ----------------------------------- 
C:\CODE\Spotwell.exe night1_01.cnt   
copy night1_01.cnt night1_01.00.cnt  
echo ----------- end ricentroid step 2 --- 
pause    
cls   
echo DELETE ROWS WITH ERRORS TO FILE:  night1_01.ast 
echo  ---------------------------------------- 
C:\CODE\pellucor2.dll night1_01.ast 
echo ----------------------------------------- 
echo ----------- end processing--------------- 
pause    
echo off   
cls        
echo Astrometry file   night1_01.ast
echo  ---------------------------------------- 
C:\CODE\Gridfix1.exe night1_01.ast 
echo ----------- end astrometry -------------- 
pause    
copy night1_01.ast night1_01_old.ast  
echo off 
cls       
echo EXTRACT BEST MISURE TO:  night1_01.mpc
echo  ---------------------------------------- 
C:\CODE\pellucor1.dll night1_01.mpc C:\CODE\mpc.mpc mpc_local.mpc 130 mpc_localx.mpc - x 1
echo ----------------------------------------- 
echo ----------- end processing--------------- 
