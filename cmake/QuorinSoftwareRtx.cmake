# The environment that runs a GPU test on the software RTX device (standin/software_rtx/): lavapipe
# with the layer enabled, and no other driver. Set before any test is added.
set(QUORIN_SOFTWARE_RTX_ENV "")
if(QUORIN_GPU)
  find_package(Vulkan REQUIRED)
  set(QUORIN_SOFTWARE_RTX_ENV
    "VK_ADD_LAYER_PATH=${CMAKE_BINARY_DIR}/layer"
    "VK_INSTANCE_LAYERS=VK_LAYER_QUORIN_software_rtx")
  file(GLOB lavapipe_icd /usr/share/vulkan/icd.d/lvp_icd*.json)
  if(lavapipe_icd)
    list(GET lavapipe_icd 0 lavapipe_icd)
    list(APPEND QUORIN_SOFTWARE_RTX_ENV "VK_DRIVER_FILES=${lavapipe_icd}")
  endif()
endif()
