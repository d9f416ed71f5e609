host stand-in Quorv3 tuning: uplink_speaker_aec_off_config.pb
