# The Debian package of what the install rules put in place.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR quorvelx)
set(CPACK_PACKAGE_CONTACT "quorvelx <support@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the 翎骁加速器 acceleration service")
set(CPACK_PACKAGE_DESCRIPTION "Sign in with an e-mail account, see the remaining access time and membership,
claim the daily check-in reward, pick a line and a routing mode and switch
acceleration on and off. This version runs in demo mode: acceleration is
simulated and no network traffic is routed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORVEL_WEB_BASE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Secret Service provider "Keep me signed in" cannot keep anything.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
