// A poll option's picture is stored in the poll itself, so it is shrunk to what the card shows.

export const OPTION_IMAGE_BOX = { width: 520, height: 300 } as const;
const JPEG_QUALITY = 0.72;

export type OptionImageError = 'pollComposer.onlyImage' | 'pollComposer.readFail' | 'pollComposer.openFail' | 'pollComposer.addImageFail';

export class OptionImageFailure extends Error {
  constructor(readonly key: OptionImageError) {
    super(key);
  }
}

export function fittedSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, OPTION_IMAGE_BOX.width / width, OPTION_IMAGE_BOX.height / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new OptionImageFailure('pollComposer.readFail')));
    reader.onerror = () => reject(new OptionImageFailure('pollComposer.readFail'));
    reader.readAsDataURL(file);
  });
}

function decode(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new OptionImageFailure('pollComposer.openFail'));
    image.src = src;
  });
}

/** The option's picture as a data URL, or a failure naming the dictionary text to show. */
export async function optionImageDataUrl(file: File): Promise<string> {
  if (!file.type.startsWith('image/')) throw new OptionImageFailure('pollComposer.onlyImage');
  try {
    const original = await readDataUrl(file);
    const image = await decode(original);
    const size = fittedSize(image.naturalWidth || image.width, image.naturalHeight || image.height);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) return original;
    context.drawImage(image, 0, 0, size.width, size.height);
    return canvas.toDataURL('image/jpeg', JPEG_QUALITY);
  } catch (failure) {
    throw failure instanceof OptionImageFailure ? failure : new OptionImageFailure('pollComposer.addImageFail');
  }
}
