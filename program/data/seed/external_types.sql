-- The device types of unit type 2, one row per type in type order.
INSERT INTO "External Types" (type, name, tag) VALUES
    (1, 'Video Codec', 'VCODEC'),
    (2, 'Sound Card', 'SCARD'),
    (3, 'Record/Playback', 'VCR'),
    (4, 'Amplifier', 'AMP'),
    (5, 'Microphone', 'MIC');
