# Values that belong to the deployment, not to the code. Every host name,
# address and public endpoint the programs use is set here and nowhere else.
# Placeholder defaults live under the reserved ".invalid" domain, which can
# never resolve by accident.

# The tunnel check connects to this IPv4 address on TCP port 443 through the
# tunnel and counts any byte of answer to a plain HEAD request as a working
# tunnel. The default is a documentation address (TEST-NET-1): a deployment
# sets a public endpoint that answers plain HTTP on 443.
set(RAVU_TUNNEL_PROBE_ADDRESS "192.0.2.1" CACHE STRING "IPv4 address probed through the tunnel")
add_compile_definitions(RAVU_TUNNEL_PROBE_ADDRESS="${RAVU_TUNNEL_PROBE_ADDRESS}")
