# The backend client: libcurl with OpenSSL, and the deployment's host names.
target_link_libraries(ravu_desktop PUBLIC CURL::libcurl ravu_build_settings)
