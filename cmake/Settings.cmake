# Values that belong to the deployment, not to the code. Every host name,
# address and public endpoint the programs use is set here and nowhere else.
# Placeholder defaults live under the reserved ".invalid" domain, which can
# never resolve by accident.
