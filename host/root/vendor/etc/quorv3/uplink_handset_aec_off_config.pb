host stand-in Quorv3 tuning: uplink_handset_aec_off_config.pb
