host Waves preset
