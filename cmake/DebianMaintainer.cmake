# The maintainer is whoever builds the package, as Debian's own tools take it
# from DEBFULLNAME and DEBEMAIL; the project has no mail domain of its own, so
# without them the address is one under the reserved .invalid domain, which
# can never reach a stranger.
if(DEFINED ENV{DEBEMAIL})
  set(maintainer_name "$ENV{DEBFULLNAME}")
  if(maintainer_name STREQUAL "")
    set(maintainer_name "VornToTabbedText developers")
  endif()
  set(maintainer_default "${maintainer_name} <$ENV{DEBEMAIL}>")
else()
  set(maintainer_default "VornToTabbedText developers <developers@vorntotabbedtext.invalid>")
endif()
set(VORN_MAINTAINER "${maintainer_default}" CACHE STRING "The Debian packages' maintainer")
