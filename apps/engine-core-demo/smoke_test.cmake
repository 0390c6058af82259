# Runs the demo for one second and checks its exit code and the lines that prove the
# run queue, the routines and the quit path worked.
execute_process(COMMAND ${DEMO} --seconds 1 RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE errors TIMEOUT 30)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "engine_core_demo exited with '${result}'\n${output}\n${errors}")
endif()
foreach(expected
    "job 1 from worker 1 ran here \\(isGameThread=true\\)"
    "worker 3 answered 500500; resumed here \\(isGameThread=true\\)"
    "fixed steps while frozen: 0"
    "scene 'arena' started; listed: Director, Arena; hidden kernel found by name: true"
    "quit notice: @demo-kernel"
    "exit 0")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "engine_core_demo output lacks '${expected}':\n${output}")
  endif()
endforeach()
