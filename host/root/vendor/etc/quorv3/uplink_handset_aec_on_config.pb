host stand-in Quorv3 tuning: uplink_handset_aec_on_config.pb
