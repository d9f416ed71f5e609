# Compiles the Java test class and runs it with -Xcheck:jni against the
# library; fails on a non-zero exit or on any JNI check warning.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${JAVAC} -Xlint:all -Werror -d ${WORK_DIR} ${SOURCE}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "javac failed: ${rc}")
endif()
execute_process(
  COMMAND ${JAVA} -Xcheck:jni -Djava.library.path=${LIBRARY_DIR} -cp ${WORK_DIR} ${CLASS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
message("${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "java exited with ${rc}")
endif()
if("${out}${err}" MATCHES "WARNING|FATAL ERROR")
  message(FATAL_ERROR "JNI checks reported a problem")
endif()
