# The manual page as plain text for the Windows zip: groff's UTF-8 device
# without its overstrikes and colours, each line ending in CR LF.
#   cmake -DGROFF=... -DIN=tvxcost.1 -DOUT=tvxcost-manual.txt -P ManualText.cmake
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-cbou -rLL=78n -rHY=0 ${IN}
                OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors
                ENCODING UTF8)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "groff failed on ${IN}: ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
