# Checks the built plug-in module (-DMODULE=path): it needs no library of the GPU engine,
# OpenColorIO or the image readers, refers to no Vulkan or OpenColorIO function, and exports
# exactly the plug-in entry points.
execute_process(COMMAND ldd ${MODULE} OUTPUT_VARIABLE libraries RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ldd ${MODULE} failed")
endif()
string(REGEX MATCHALL "[^\n]*(vulkan|OpenColorIO|quorin_gpu|tinyexr|OpenEXR|Imath|libstb|libjpeg|libtiff|nvidia)[^\n]*"
       forbidden "${libraries}")
if(forbidden)
  message(FATAL_ERROR "the module needs a library it must not link:\n${forbidden}")
endif()

execute_process(COMMAND nm -D --undefined-only ${MODULE} OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm ${MODULE} failed")
endif()
string(REGEX MATCHALL "[^\n]*( vk[A-Z]|OCIO|OpenColorIO)[^\n]*" forbidden "${undefined}")
if(forbidden)
  message(FATAL_ERROR "the module refers to functions it must not use:\n${forbidden}")
endif()

execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE defined)
string(REGEX MATCHALL "[^\n ]+\n" exported "${defined}")
string(REPLACE "\n" "" exported "${exported}")
list(SORT exported)
set(expected CanAutoDefer LibClassDesc LibDescription LibInitialize LibNumberClasses LibShutdown LibVersion)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "the module exports ${exported}, expected ${expected}")
endif()
message(STATUS "module ok: ${MODULE}")
