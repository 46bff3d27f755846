# Each kernels/<entry>.cu is one PTX module for sm_90a (no fused products
# unless written, IEEE division), embedded as text in kernel_modules.cpp.
file(GLOB GDC_KERNEL_CU CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cu)
file(GLOB GDC_KERNEL_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cuh ${CMAKE_CURRENT_LIST_DIR}/*.cu)
set(GDC_PTX_DIR ${CMAKE_CURRENT_BINARY_DIR}/ptx)
set(GDC_PTX_FILES)
foreach(cu ${GDC_KERNEL_CU})
  get_filename_component(entry ${cu} NAME_WE)
  set(ptx ${GDC_PTX_DIR}/${entry}.ptx)
  add_custom_command(OUTPUT ${ptx}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GDC_PTX_DIR}
    COMMAND ${CMAKE_CUDA_COMPILER} -ptx -arch=sm_90a --fmad=false -prec-div=true -prec-sqrt=true -ftz=false
            -I${CMAKE_CURRENT_LIST_DIR} -o ${ptx} ${cu}
    DEPENDS ${cu} ${GDC_KERNEL_HEADERS}
    COMMENT "PTX of ${entry}"
    VERBATIM)
  list(APPEND GDC_PTX_FILES ${ptx})
endforeach()
set(GDC_KERNEL_MODULES_CPP ${CMAKE_CURRENT_BINARY_DIR}/kernel_modules.cpp)
string(REPLACE ";" "|" _ptx_arg "${GDC_PTX_FILES}")
add_custom_command(OUTPUT ${GDC_KERNEL_MODULES_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${GDC_KERNEL_MODULES_CPP} -DPTX=${_ptx_arg}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_ptx.cmake
  DEPENDS ${GDC_PTX_FILES} ${CMAKE_CURRENT_LIST_DIR}/embed_ptx.cmake
  COMMENT "Embedding the resident kernels' PTX"
  VERBATIM)
set(GDC_EMBEDDED_PTX_SOURCES ${GDC_KERNEL_MODULES_CPP})
add_custom_target(gdc_ptx DEPENDS ${GDC_PTX_FILES})
