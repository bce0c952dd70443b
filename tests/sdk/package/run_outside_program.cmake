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
# The SDK recognises the maker's cameras by the product names of its configuration file.
file(WRITE ${WORK_DIR}/config/KxConfig.conf "[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n")

# A C++17 program works too: the package's target carries the C++20 its headers need.
foreach(standard 20 17)
  set(build ${WORK_DIR}/build-cxx${standard})
  # Nothing of the build tree may leak into the outside build.
  run("Configuring the outside program (C++${standard})" ${CMAKE_COMMAND} -S ${PROGRAM_SOURCE_DIR} -B ${build}
      -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DOUTSIDE_CXX_STANDARD=${standard})
  run("Building the outside program (C++${standard})" ${CMAKE_COMMAND} --build ${build})
  run("Running the outside program (C++${standard})" ${CMAKE_COMMAND} -E env
      KYVERO_SIMULATED_CAMERAS=generic,zti,zts KYVEROSDK_CONFIG_PATH=${WORK_DIR}/config
      KYVERO_FX3_CAMERA_IMAGE=${PROGRAM_SOURCE_DIR}/../../firmware/data/fx3/camera_firmware.img
      ${build}/kyvero_outside_program)
endforeach()
