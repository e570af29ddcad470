# The faster libraries the file layer and the inflate use where they are present; zlib serves
# wherever they are not (the Windows build has neither).
#   libdeflate::libdeflate  a faster inflater for whole gzip members, and a CRC-32 on carry-less multiply
#   isal::isal              the fastest CRC-32 here (crc32_gzip_refl)

# Defines the imported target when the header and the library are found, else says what serves.
function(mzq_find_fast_library target header library otherwise)
  string(MAKE_C_IDENTIFIER "${target}" id)
  find_path(${id}_INCLUDE_DIR ${header})
  find_library(${id}_LIBRARY ${library})
  if(${id}_INCLUDE_DIR AND ${id}_LIBRARY)
    add_library(${target} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${${id}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${${id}_INCLUDE_DIR})
  else()
    message(STATUS "${library} not found: ${otherwise}")
  endif()
endfunction()

option(MZQ_USE_LIBDEFLATE "Inflate with libdeflate where it can, zlib otherwise" ON)
if(MZQ_USE_LIBDEFLATE)
  mzq_find_fast_library(libdeflate::libdeflate libdeflate.h deflate "inflating with zlib alone")
endif()
option(MZQ_USE_ISAL "Take CRC-32 from ISA-L where it is present" ON)
if(MZQ_USE_ISAL)
  mzq_find_fast_library(isal::isal isa-l/crc.h isal "CRC-32 from libdeflate or zlib")
endif()
