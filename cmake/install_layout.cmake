# Where `cmake --install` puts each file. tarvo reads its catalogs and code
# page tables from its own folder, so they install together:
#   Windows: the prefix itself is the client's folder (the installer maps it
#            to a folder of the product's own under Program Files).
#   Linux:   a private folder lib/tarvo (tarvo with its catalogs and tables)
#            and bin/tarvo, a relative symbolic link to it; the client finds
#            its folder through /proc/self/exe, which resolves the link.
# nlsprint reads its tables from the installation it is given, so its package
# ships them under share/nlsprint for an installation to link or copy.
#
# Components, one per package: tarvo, nlsprint, tarvo-devserver.
include(GNUInstallDirs)

if(WIN32)
  set(TARVO_CLIENT_INSTALL_DIR .)
else()
  # A private program folder: lib/<name>, never the multiarch folder.
  set(TARVO_CLIENT_INSTALL_DIR lib/tarvo)
endif()
set(NLSPRINT_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/nlsprint)
