# Installs KyveroSDK into a fresh prefix, configures and builds the outside
# program against the installed package only, and runs it with one camera of
# each kind plugged (the maker's cameras after a generic one).
function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message("${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${step} failed (${result})")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

run("Installing the SDK" ${CMAKE_COMMAND} --install ${KYVERO_BUILD_DIR} --prefix ${prefix} --component KyveroSDK)
# Nothing of the build tree may leak into the outside build.
run("Configuring the outside program" ${CMAKE_COMMAND} -S ${PROGRAM_SOURCE_DIR} -B ${WORK_DIR}/build
    -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("Building the outside program" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)

# The SDK recognises the maker's cameras by the product names of its configuration file.
file(WRITE ${WORK_DIR}/config/KxConfig.conf "[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n")
run("Running the outside program" ${CMAKE_COMMAND} -E env
    KYVERO_SIMULATED_CAMERAS=generic,zti,zts KYVEROSDK_CONFIG_PATH=${WORK_DIR}/config
    ${WORK_DIR}/build/kyvero_outside_program)
