# Copies a text file with CR LF line ends, for the Windows package.
#
# cmake -DINPUT=file -DOUTPUT=file.txt -P crlf.cmake
file(READ "${INPUT}" content)
string(REPLACE "\r\n" "\n" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE "${OUTPUT}" "${content}")
