export { assetUrl, avatarCandidates, cdnUrl, mediaUrl, preloadImage, serverIconCandidates, serviceUrl, stickerCdnUrl } from './urls';
export { installAssetFallback } from './assetFallback';
export { createOwnObjectUrl, revokeOwnObjectUrl, safeOpen, safeUrl } from './safeUrl';
export { fetchUploadObjectUrl, needsAuthorisedFetch, useMediaSource, type MediaSource } from './uploadedMedia';
export { GeneratedAvatar, type GeneratedAvatarProps } from './GeneratedAvatar';
export { UserAvatar, type UserAvatarProps } from './UserAvatar';
export { ServerIcon, type ServerIconProps } from './ServerIcon';
export { generatedAvatarIndex } from './generatedAvatar';
