host stand-in Quorv3 tuning: downlink_handset_config.pb
