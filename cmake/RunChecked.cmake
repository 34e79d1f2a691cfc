# For cmake -P scripts: run(<command>...) runs a command and stops the script
# with its output when it fails; the output is left in `output`.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed (${rc}):\n${log}")
    endif()
    set(output "${log}" PARENT_SCOPE)
endfunction()
