# What keeps a build short on a two-core machine (CI's size). Each part can be
# switched off alone.

# The linker. Some fifty sanitized programs each link the whole core library
# with its debug info; mold (scripts/bootstrap installs it) does that several
# times faster than ld.bfd, lld comes next. Without either the default stays.
set(QORVAN_LINKER auto CACHE STRING
  "Linker given to the compiler as -fuse-ld=: auto (mold, else lld, else the default), default, or a name (mold, lld, gold, bfd)")
if(NOT QORVAN_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  set(linker_candidates ${QORVAN_LINKER})
  if(QORVAN_LINKER STREQUAL "auto")
    set(linker_candidates mold lld)
  endif()
  set(linker_found "")
  foreach(linker IN LISTS linker_candidates)
    check_linker_flag(CXX -fuse-ld=${linker} QORVAN_LINKER_${linker}_WORKS)
    if(QORVAN_LINKER_${linker}_WORKS)
      add_link_options(-fuse-ld=${linker})
      set(linker_found ${linker})
      break()
    endif()
  endforeach()
  if(NOT linker_found AND NOT QORVAN_LINKER STREQUAL "auto")
    message(WARNING "QORVAN_LINKER=${QORVAN_LINKER} does not link here; the compiler's default linker is used")
  endif()
endif()
