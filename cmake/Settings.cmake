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

# Core: the two public DNS-over-HTTPS JSON resolvers (queried as
# https://<host>/resolve?name=... and https://<host>/dns-query?name=...).
set(RAVU_DOH_PRIMARY_HOST "dns.google" CACHE STRING "First DNS-over-HTTPS JSON resolver host")
set(RAVU_DOH_SECONDARY_HOST "cloudflare-dns.com" CACHE STRING "Second DNS-over-HTTPS JSON resolver host")
# Core: mirrors of the "rule-set" branch of the public sing-box geosite and
# geoip repositories: the raw-file host first, the CDN front second.
set(RAVU_GEOSITE_MIRROR_1 "https://raw.githubusercontent.com/SagerNet/sing-geosite/rule-set/"
  CACHE STRING "First geosite rule-set mirror base")
set(RAVU_GEOSITE_MIRROR_2 "https://cdn.jsdelivr.net/gh/SagerNet/sing-geosite@rule-set/"
  CACHE STRING "Second geosite rule-set mirror base")
set(RAVU_GEOIP_MIRROR_1 "https://raw.githubusercontent.com/SagerNet/sing-geoip/rule-set/"
  CACHE STRING "First geoip rule-set mirror base")
set(RAVU_GEOIP_MIRROR_2 "https://cdn.jsdelivr.net/gh/SagerNet/sing-geoip@rule-set/"
  CACHE STRING "Second geoip rule-set mirror base")
# Core: the tunnel check's public endpoint (IPv4 address, TCP port 443).
set(RAVU_TUNNEL_PROBE_HOST "1.1.1.1" CACHE STRING "Tunnel check endpoint address (port 443)")
