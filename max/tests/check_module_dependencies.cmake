# Checks the built plug-in module (-DMODULE) and the module of every library the plug-in may
# link (-DLIBRARIES_MODULE): neither needs a library of the GPU engine, OpenColorIO or the image
# readers, nor refers to a Vulkan or OpenColorIO function; the plug-in module exports exactly
# its entry points.
function(check_dependencies module)
  execute_process(COMMAND ldd ${module} OUTPUT_VARIABLE libraries RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ldd ${module} failed")
  endif()
  string(REGEX MATCHALL "[^\n]*(vulkan|OpenColorIO|quorin_gpu|tinyexr|OpenEXR|Imath|libstb|libjpeg|libtiff|nvidia)[^\n]*"
         forbidden "${libraries}")
  if(forbidden)
    message(FATAL_ERROR "${module} needs a library the plug-in must not link:\n${forbidden}")
  endif()
  execute_process(COMMAND nm -D --undefined-only ${module} OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "nm ${module} failed")
  endif()
  string(REGEX MATCHALL "[^\n]*( vk[A-Z]|OCIO|OpenColorIO)[^\n]*" forbidden "${undefined}")
  if(forbidden)
    message(FATAL_ERROR "${module} refers to functions the plug-in must not use:\n${forbidden}")
  endif()
endfunction()

check_dependencies(${MODULE})
check_dependencies(${LIBRARIES_MODULE})

execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE defined)
string(REGEX MATCHALL "[^\n ]+\n" exported "${defined}")
string(REPLACE "\n" "" exported "${exported}")
list(SORT exported)
set(expected CanAutoDefer LibClassDesc LibDescription LibInitialize LibNumberClasses LibShutdown LibVersion)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "the module exports ${exported}, expected ${expected}")
endif()
message(STATUS "modules ok: ${MODULE}, ${LIBRARIES_MODULE}")
