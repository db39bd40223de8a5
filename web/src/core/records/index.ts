export * from './user';
export * from './server';
export * from './message';
export * from './people';
