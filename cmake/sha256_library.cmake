# SHA-256 for the conversion manifest, from the system's own cryptographic
# library: CNG (bcrypt) on Windows, nettle elsewhere. Included from a build
# (the main one, fuzz/), this file gives the one rule that links it:
#   qm_link_sha256(TARGET)
# links TARGET, publicly, with that library (src/base/sha256_*.cpp use it).
function(qm_link_sha256 target)
  if(WIN32)
    target_link_libraries(${target} PUBLIC bcrypt)
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
    target_link_libraries(${target} PUBLIC PkgConfig::NETTLE)
  endif()
endfunction()
