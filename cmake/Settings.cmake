# Values that belong to the deployment, not to the code. Every host name,
# address and public endpoint the programs use is set here and nowhere else.
# Placeholder defaults live under the reserved ".invalid" domain, which can
# never resolve by accident.

# Domain suffixes of the service's own website and backend: the engine sends
# them around the tunnel and resolves them with the local resolver.
set(RAVU_SERVICE_DOMAIN_SUFFIXES "ravu-connect.invalid;api.ravu-connect.invalid" CACHE STRING
    "Domain suffixes of the service's website and backend (list)")
# IPv4 address of the public DNS-over-HTTPS resolver the engine asks through
# the tunnel.
set(RAVU_ENGINE_REMOTE_DNS "1.1.1.1" CACHE STRING
    "Public DNS-over-HTTPS resolver (IPv4) behind the engine's remote DNS server")

# The tunnel check connects to this IPv4 address on TCP port 443 through the
# tunnel and counts any byte of answer to a plain HEAD request as a working
# tunnel. The default is a documentation address (TEST-NET-1): a deployment
# sets a public endpoint that answers plain HTTP on 443.
set(RAVU_TUNNEL_PROBE_ADDRESS "192.0.2.1" CACHE STRING "IPv4 address probed through the tunnel")
