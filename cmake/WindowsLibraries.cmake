# OpenSSL (TLS 1.3 and its exporter, for the time-security key exchange) and nettle (AES-SIV-CMAC
# for the time-security packets) for the Windows build, linked statically: both cross-built from
# Debian's source packages by scripts/windows-libraries.sh into a cache outside the build tree,
# once per version. VESPERON_WINDOWS_LIBRARIES names an installation prefix made by that script;
# when it is not given, configuring runs the script (with its default cache, or the one named by
# VESPERON_WINDOWS_LIBRARY_CACHE) and takes the prefix it prints.
set(VESPERON_WINDOWS_LIBRARIES "" CACHE PATH
  "The prefix of the cross-built OpenSSL and nettle (scripts/windows-libraries.sh)")
set(VESPERON_WINDOWS_LIBRARY_CACHE "" CACHE PATH
  "Where scripts/windows-libraries.sh keeps its builds (empty: its default)")
# The script is run at every configuration (a fraction of a second with the cache), so that a
# new version or a new recipe is picked up.
set(prefix ${VESPERON_WINDOWS_LIBRARIES})
if(NOT prefix)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-libraries.sh ${VESPERON_WINDOWS_LIBRARY_CACHE}
    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "scripts/windows-libraries.sh failed (${result})")
  endif()
endif()
foreach(file include/openssl/ssl.h include/nettle/siv-cmac.h lib/libssl.a lib/libcrypto.a
        lib/libnettle.a)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${prefix} has no ${file}")
  endif()
endforeach()
message(STATUS "OpenSSL and nettle for Windows: ${prefix}")

# The system DLLs only time security needs (CryptoAPI's chain checks, the random source) are
# delay-loaded: a program that asks plain servers only never loads them. So are those libcrypto
# names for its rare paths (a fatal error's message box, the event log) in a program that marks
# itself VESPERON_DELAY_LOAD_RARE (the query tool, which otherwise imports neither, and starts as
# it did before OpenSSL was linked in: bench/RESULTS.md, the query tool under wine); a program
# that calls user32 or advapi32 itself, or whose tests hook them in its import table, keeps the
# ordinary imports. Each delay-load library comes before the ordinary one.
foreach(dll crypt32 bcrypt user32 advapi32)
  set(library ${PROJECT_BINARY_DIR}/delay-import/lib${dll}_delay.a)
  if(NOT EXISTS ${library})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/delay-import)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/cmake/delay-import.sh ${dll} ${library}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "cmake/delay-import.sh ${dll} failed (${result})")
    endif()
  endif()
  add_library(vesperon_delay_${dll} STATIC IMPORTED GLOBAL)
  set_target_properties(vesperon_delay_${dll} PROPERTIES IMPORTED_LOCATION ${library})
endforeach()

# What libcrypto asks of the system: Winsock, CryptoAPI (its Windows store loader, unused here),
# the system's random source, and for its rare paths user32 and advapi32; delayimp is the
# runtime's delay-load helper.
add_library(vesperon_openssl_crypto STATIC IMPORTED GLOBAL)
set_target_properties(vesperon_openssl_crypto PROPERTIES
  IMPORTED_LOCATION ${prefix}/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
  INTERFACE_LINK_LIBRARIES "ws2_32;vesperon_delay_crypt32;vesperon_delay_bcrypt;\
$<$<BOOL:$<TARGET_PROPERTY:VESPERON_DELAY_LOAD_RARE>>:vesperon_delay_user32;vesperon_delay_advapi32>;\
delayimp;crypt32;bcrypt;user32;advapi32")
add_library(vesperon_openssl_ssl STATIC IMPORTED GLOBAL)
set_target_properties(vesperon_openssl_ssl PROPERTIES
  IMPORTED_LOCATION ${prefix}/lib/libssl.a
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
  INTERFACE_LINK_LIBRARIES vesperon_openssl_crypto)
add_library(vesperon_nettle STATIC IMPORTED GLOBAL)
set_target_properties(vesperon_nettle PROPERTIES
  IMPORTED_LOCATION ${prefix}/lib/libnettle.a
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
# The libraries' licences, shipped beside the project's in the archive and the installer, under
# the names they have there: OpenSSL's Apache License 2.0, nettle's LGPLv3 and the GPLv3 it
# builds on.
set(VESPERON_WINDOWS_LIBRARY_LICENCES)
foreach(pair "openssl-LICENSE.txt=LICENSE.OpenSSL.txt" "nettle-COPYING.LESSERv3=LICENSE.nettle.txt"
        "nettle-COPYINGv3=LICENSE.nettle-GPLv3.txt")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 from)
  list(GET pair 1 to)
  configure_file(${prefix}/licences/${from} ${PROJECT_BINARY_DIR}/licences/${to}
                 COPYONLY)
  list(APPEND VESPERON_WINDOWS_LIBRARY_LICENCES ${PROJECT_BINARY_DIR}/licences/${to})
endforeach()
# The libraries are built with each function in a section of its own: the linker keeps only
# the sections the programs reach.
add_link_options(-Wl,--gc-sections)
